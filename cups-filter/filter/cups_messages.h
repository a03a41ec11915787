// The localized message functions that libcups exports but declares only in its private headers.
#pragma once

#include <cstdio>

extern "C" {
// Localizes message, fills it in and ends the line.
int _cupsLangPrintf(FILE *fp, const char *message, ...);
// Writes the message, a colon and the text of the last system error.
int _cupsLangPrintError(const char *prefix, const char *message);
}
