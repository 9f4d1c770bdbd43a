// TLS options on a libcurl handle.
#include "net/tls_options.h"

#include <QFile>
#include <curl/curl.h>

void setTlsOptions(CURL* easy, const TlsOptions& options) {
    // Off and Try map to their libcurl levels; any other mode falls through to CURLUSESSL_ALL,
    // which requires TLS.
    const long ssl = options.use == TlsMode::Off   ? long(CURLUSESSL_NONE)
                     : options.use == TlsMode::Try ? long(CURLUSESSL_TRY)
                                                   : long(CURLUSESSL_ALL);
    curl_easy_setopt(easy, CURLOPT_USE_SSL, ssl);
    // These checks are set unconditionally: a CA file changes what is trusted, never whether the
    // peer is checked.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(options.caFile).constData());
}
