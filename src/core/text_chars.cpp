/*
 * Creates one C locale on the first call and keeps it.
 */
#include "core/text_chars.h"

locale_t CLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return s_locale;
}
