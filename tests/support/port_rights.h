// A stretch of a test run with the rights of a user who may not open a port whose mode is 000: as
// root (who opens anything) the effective user and group become nobody's until the stretch ends;
// anyone else is kept out by the mode already. Files the stretch reads must be readable by others.
#pragma once

#include <sys/types.h>
#include <unistd.h>

class WithoutPortRights {
public:
    static constexpr uid_t kNobody = 65534;

    WithoutPortRights() {
        if (::geteuid() != 0)
            return;
        m_switched = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~WithoutPortRights() {
        if (::getuid() != 0)
            return;
        // Back to root: the saved user is still root, so this is allowed.
        [[maybe_unused]] const int user = ::seteuid(0);
        [[maybe_unused]] const int group = ::setegid(0);
    }
    WithoutPortRights(const WithoutPortRights&) = delete;
    WithoutPortRights& operator=(const WithoutPortRights&) = delete;

    // Whether the stretch runs without the rights: as root only when the switch worked.
    bool ok() const { return ::getuid() != 0 || m_switched; }

private:
    bool m_switched = false;
};
