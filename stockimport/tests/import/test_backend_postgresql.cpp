#include "stockimport/tests/import/clinic_fixture.h"

namespace stockimport {

ClinicFixture::Backend ProgramBackend() { return ClinicFixture::Backend::kPostgres; }

}  // namespace stockimport
