// Reading one stream out of an OLE2 compound file (the container of .xls
// workbooks): header, DIFAT, FAT, directory, mini FAT and mini stream. Every
// sector index, chain and length is checked against the file's bytes; chains
// that loop or leave the file are damage, never a hang or a read outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stockimport::workbook {

// The content of the stream named `name` (ASCII letters, compared ignoring
// case, as the compound file format does) in the compound file `file`, or none
// when the file has no such stream. Throws FileFormatError: kNotWorkbook when
// `file` is no compound file (its text says what the first bytes show: a zip
// archive such as an .xlsx workbook, a web page, an empty file), kDamaged
// when its structures are broken.
std::optional<std::string> ReadCompoundStream(std::string_view file, std::string_view name);

}  // namespace stockimport::workbook
