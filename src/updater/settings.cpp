/*
 * Hands out the settings compiled in as macros; the site loses every trailing slash, so its
 * download page ends in exactly one.
 */
#include "updater/settings.h"

namespace tandrel::updater {

std::string BuildProduction() { return TANDREL_PRODUCTION_FLAG; }
std::string BuildSite() {
  std::string site = TANDREL_UPDATE_SITE_VALUE;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}
std::string BuildPublicKey() { return TANDREL_UPDATE_PUBLIC_KEY_VALUE; }
std::string DownloadPage(const std::string& site) { return site + "/"; }

}  // namespace tandrel::updater
