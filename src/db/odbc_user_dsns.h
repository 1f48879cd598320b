#pragma once
// unixODBC creates the user's data source file (~/.odbc.ini, or the file ODBCINI names) empty
// whenever a connection looks for a DSN in it and it is missing, so every run would leave one in
// the service account's home, which is the working folder. Where there is no such file, the
// connections read the user DSNs from the empty /dev/null instead; an operator's file, when there
// is one, is read as ever. (Windows keeps DSNs in the registry: nothing to do there.)

namespace db::odbc {

// Points unixODBC at /dev/null for the user DSNs unless the file it would read exists. Call
// before a connection is opened; it changes the environment at most once.
void KeepUserDsnFileUnmade();

}  // namespace db::odbc
