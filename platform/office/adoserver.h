// The database automation servers "ADODB.Connection" and "ADODB.RecordSet"
// over ODBC (unixODBC's driver manager).
//
// Members: connection Open(ConnectionString), Close, ConnectionTimeout and
// CommandTimeout (seconds the driver may wait for the server to let the
// connection in, 15, and for a query to finish, 30; 0 is no limit); record set
// ActiveConnection (put), Open(Source[, ActiveConnection]), Fields (the
// collection, or one field by index from 0 or by name), RecordCount, Eof,
// MoveNext, Close; fields Count, Item; field Name, Value.
//
// The connection text "Driver={Microsoft Access Driver (*.mdb)};DBQ=<file>"
// opens the file with the ODBC driver for its format: an SQLite database
// (known by its first bytes) through the SQLite ODBC driver, anything else
// through the MDB Tools driver for Access databases. Every other connection
// text goes to the driver manager as it stands.
//
// A value comes back as a variant of its column's kind where the driver's
// text of it reads as one (whole numbers, floating-point numbers, bits,
// dates and time stamps), else as its text; NULL is a null variant; the
// bytes of a binary column as hexadecimal digits. A command that returns no
// records leaves its record set closed: reading it raises.
// RecordCount is the driver's count of the rows, or -1 when it cannot tell.
#pragma once

#include <memory>

#include "platform/core/comobj.h"

namespace office {

std::shared_ptr<IDispatchObject> NewAdoConnection();
std::shared_ptr<IDispatchObject> NewAdoRecordSet();

// The connection text the driver manager gets for the one the caller gave.
AnsiString OdbcConnectionText(const AnsiString& ConnectionString);

}  // namespace office
