// Page records: page start, page image head with its bands, and page end.
#include "page_records.h"

int GetPageSpecCmd(GDI_PAGE_SPEC *) { return 1; }
int GetCustomPaperCmd(GDI_CUSTOM_PAPER *) { return 1; }
int GetCoverageCmd_Z(GDI_COVERAGE_Z *) { return 1; }
int GetRasterImageCmd(GDI_RASTER_IMAGE *) { return 1; }
void Prnt_StartPage() {}
void Prnt_SendPage(const uint8_t *) {}
void Prnt_EndPage() {}
