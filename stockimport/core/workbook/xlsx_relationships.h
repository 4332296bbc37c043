// The relationships of one part of an .xlsx package (its .rels part, such as
// _rels/.rels for the package itself or xl/_rels/workbook.xml.rels for the
// workbook), by id, each target resolved to the part name it reaches
// (ResolvePartTarget). Relationships to external targets are left out.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "stockimport/core/workbook/xlsx_package.h"

namespace stockimport::workbook {

struct Relationship {
  std::string type;
  std::string target;  // resolved part name
};

class Relationships {
 public:
  // The relationship of id `id`; nullptr when there is none.
  const Relationship* Find(std::string_view id) const;
  // The target of the first relationship (by id) of type `kind`
  // ("officeDocument", "sharedStrings", ...); none when there is none.
  std::optional<std::string> TargetOf(std::string_view kind) const;

 private:
  friend class RelationshipsReader;
  std::map<std::string, Relationship, std::less<>> byId_;
};

// The relationships of part `source` ("" for the package itself) read from
// its .rels part; none when the package has no such part. Throws
// FileFormatError (kDamaged) when a target lies outside the package or the
// part is damaged.
std::optional<Relationships> ReadRelationships(XlsxPackage& package, std::string_view source);

}  // namespace stockimport::workbook
