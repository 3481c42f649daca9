#pragma once
// The kit records commands need libpq, whose loading (with Kerberos, LDAP,
// GnuTLS ...) takes longer than most commands take to run: they live in a
// program of their own, kelvo-cli-records, that kelvo-cli hands them to.
#include <ostream>
#include <string>

namespace kelvo {

// Where kelvo-cli-records is: beside this program (the build tree), else in
// ../libexec/kelvo/ from it (an installation under /usr). Empty when neither
// is there.
std::string RecordsProgramPath();

// Replaces this process by kelvo-cli-records with the same arguments; returns
// only when that fails, with the exit status after telling err why.
int ExecRecordsProgram(char** argv, std::ostream& err);

} // namespace kelvo
