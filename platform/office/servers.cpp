/*
 * Binds each of the four programmatic identifiers to the function that builds its server object;
 * RegisterOleServer is handed the function, never a built object.
 */
#include "platform/office/servers.h"

#include "platform/core/comobj.h"
#include "platform/office/adoserver.h"
#include "platform/office/excelserver.h"
#include "platform/office/wordserver.h"

namespace office {

void RegisterOfficeServers() {
  RegisterOleServer("excel.application", NewExcelApplication);
  RegisterOleServer("word.application", NewWordApplication);
  RegisterOleServer("ADODB.Connection", NewAdoConnection);
  RegisterOleServer("ADODB.RecordSet", NewAdoRecordSet);
}

}  // namespace office
