// The build's update settings (CMake cache variables TANDREL_PRODUCTION,
// TANDREL_UPDATE_SITE and TANDREL_UPDATE_PUBLIC_KEY).
#pragma once

#include <string>

namespace tandrel::updater {

// "1" in a production build, else empty.
std::string BuildProduction();
// The product's web site, an HTTPS origin without a trailing slash.
std::string BuildSite();
// The verification key as 44 characters of Base64; empty when none was set.
std::string BuildPublicKey();
// The download page: the site's root page.
std::string DownloadPage(const std::string& site);

}  // namespace tandrel::updater
