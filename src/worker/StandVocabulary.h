#pragma once
// The words for the small codes of a stand status record: state, test stage
// and the failed sub-tests of the fault mask. Pure functions, no state.
#include <string>

namespace kelvo {

// Short text of a state (status byte 1) for the state label; empty when the
// state has none.
std::string StateText(int code);

// Long message of a state for the message list and the history; empty when
// the state has none.
std::string StateMessage(int code);

// Text of a test stage (status byte 2); empty for unknown stages.
std::string StageText(int code);

// Number of sub-tests named by the fault mask (bits 0 .. count-1).
int SubTestCount();

// One-character code of a sub-test; '?' outside the table.
char SubTestCode(int index);

// Name of a sub-test; "Неизвестно" outside the table.
std::string SubTestName(int index);

} // namespace kelvo
