#include "Quorix/CPAN/Locales/DB/LocaleDisplayPattern/Tiny.hpp"

#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace Quorix::CPAN::Locales::DB::LocaleDisplayPattern::Tiny {

std::string get_locale_display_pattern(std::string_view tag) {
  std::string id(tag.substr(0, 64));
  std::replace(id.begin(), id.end(), '-', '_');
  UErrorCode status = U_ZERO_ERROR;
  // The language-name bundles carry localeDisplayPattern/pattern (top-level keys fall back to
  // the parent locales).
  UResourceBundle* bundle = ures_open(U_ICUDATA_NAME "-lang", id.c_str(), &status);
  std::string out(DEFAULT_PATTERN);
  if (U_SUCCESS(status)) {
    UResourceBundle* table = ures_getByKey(bundle, "localeDisplayPattern", nullptr, &status);
    if (U_SUCCESS(status)) {
      int32_t len = 0;
      const UChar* pattern = ures_getStringByKey(table, "pattern", &len, &status);
      if (U_SUCCESS(status) && pattern) {
        char buf[256];
        int32_t n = 0;
        UErrorCode conv = U_ZERO_ERROR;
        u_strToUTF8(buf, sizeof buf, &n, pattern, len, &conv);
        if (U_SUCCESS(conv) && n < static_cast<int32_t>(sizeof buf)) out.assign(buf, static_cast<std::size_t>(n));
      }
      ures_close(table);
    }
  }
  ures_close(bundle);
  return out;
}

}  // namespace Quorix::CPAN::Locales::DB::LocaleDisplayPattern::Tiny
