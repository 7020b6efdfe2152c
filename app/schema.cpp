// The table descriptors go on the engine's list of declared classes when the
// program starts, and the tables are attached when the database opens.
#include "app/schema.h"

DB_REGISTER(SearchRecord);
DB_REGISTER(Setting);
DB_REGISTER(User);
DB_REGISTER(ICQMessage);
DB_REGISTER(ChequeSetup);
DB_REGISTER(Cheque);

vexlaDatabase db(dbDatabase::dbReadWrite, app::kDatabaseInitSize, app::kDatabaseExtensionQuantum,
                 app::kDatabaseInitIndexSize, 1);
