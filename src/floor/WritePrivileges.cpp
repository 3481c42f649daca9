/*
 * Asks the database in one row whether the current role is a superuser or holds rights to create
 * or change things, and turns each true column into a short description.
 */
#include "floor/WritePrivileges.h"

namespace kelvo {

bool WritePrivileges(ConnectionPool& db, std::vector<std::string>& found, std::string* error) {
    found.clear();
    PgRows rows;
    if (!db.Query(
            "SELECT coalesce((SELECT rolsuper FROM pg_roles WHERE rolname = current_user), false), "
            "has_database_privilege(current_database(), 'CREATE'), "
            "coalesce(has_schema_privilege(current_schema(), 'CREATE'), false), "
            "coalesce(has_table_privilege(to_regclass('kit_records'), 'INSERT,UPDATE,DELETE,TRUNCATE'), "
            "false), "
            "coalesce(has_table_privilege(to_regclass('stand_status'), 'INSERT,UPDATE,DELETE,TRUNCATE'), "
            "false)",
            {}, &rows, error))
        return false;
    // what[c] names query column c, so the two lists must keep the same order. coalesce makes a
    // table that does not exist yet read as false rather than null.
    const char* what[] = {"superuser", "may create schemas in the database", "may create tables",
                          "may change kit_records", "may change stand_status"};
    for (int c = 0; c < 5; ++c)
        if (rows.Text(0, c) == "t")
            found.push_back(what[c]);
    return true;
}

} // namespace kelvo
