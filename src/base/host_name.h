// The server name: the web host of the pages, written after "http://" in every address the pages and
// the window give. It comes from config.ini, which an owner may edit by hand, so it is checked before
// it is put anywhere.
#pragma once

#include <QString>

// Whether name is a host name that can stand in an address as it is: labels of ASCII letters, digits
// and "-" (not first or last in a label, 63 characters at most) joined by single dots, 253 characters
// at most, optionally followed by ":" and a port from 1 to 65535. An IPv4 address passes, its labels
// being digits. Anything else fails: an empty name, a blank anywhere (trim before asking), a leading
// or trailing dot, "_", "/", "@", quotes, letters outside ASCII (write the name in its "xn--" form).
bool isValidServerName(const QString& name);
// The same without a port: the name of an FTP or mail server, whose port is a setting of its own.
bool isValidHostName(const QString& name);
