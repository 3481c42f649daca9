#pragma once
// The schema of the kit records as numbered steps, the same numbers for the
// local SQLite database and the factory's PostgreSQL database. Each database
// notes the steps it has taken in schema_migrations; a step is taken once, in
// order, inside the transaction that notes it. A side without work in a step
// (the outbox exists only locally) still notes its number.
#include <vector>

namespace kelvo {

struct Migration {
    int version;
    const char* description;
    const char* sqlite;   // empty: nothing to do locally
    const char* postgres; // empty: nothing to do on the server
};

const std::vector<Migration>& Migrations();

} // namespace kelvo
