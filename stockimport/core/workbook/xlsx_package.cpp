#include "stockimport/core/workbook/xlsx_package.h"

#include "stockimport/core/workbook/file_format_error.h"

namespace stockimport::workbook {

XlsxPackage::XlsxPackage(std::string_view file, XlsxLimits limits)
    : zip_(file), limits_(limits), budget_(limits.totalBytes) {}

bool XlsxPackage::Has(std::string_view part) const { return zip_.Find(part) >= 0; }

bool XlsxPackage::Parse(std::string_view part, XmlHandler& handler) {
  int index = zip_.Find(part);
  if (index < 0) return false;
  XmlStream xml(handler);
  zip_.Inflate(index, limits_.partBytes, budget_, [&](std::string_view chunk) { xml.Feed(chunk); });
  xml.Finish();
  return true;
}

KeptBytes::KeptBytes(XlsxLimits limits, uint64_t fileBytes)
    : left_(limits.keptBytesPerFileByte * fileBytes + limits.keptAllowance) {}

void KeptBytes::Add(uint64_t bytes) {
  if (bytes > left_) Damaged("more cells and texts than a workbook file of this size may hold in memory");
  left_ -= bytes;
}

}  // namespace stockimport::workbook
