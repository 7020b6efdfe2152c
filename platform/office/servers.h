// The office automation servers of this platform, registered under their
// programmatic identifiers: "excel.application", "word.application",
// "ADODB.Connection" and "ADODB.RecordSet".
#pragma once

namespace office {

// Registers (again) every server; a fake registered under one of the
// identifiers is replaced.
void RegisterOfficeServers();

}  // namespace office
