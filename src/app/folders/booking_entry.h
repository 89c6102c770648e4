// New entry and change of a booking. The amounts they store are computed
// in data/amounts.h.
//
// No amount a user can type may end the program with a numeric overflow: an
// amount whose stored gross, net or VAT amount would not fit its field (12
// places in the program's own table, maybe fewer in a table another program
// wrote) sends the cursor back to the amount input (no message), like a
// number outside its range.
//
// Nothing the entry has not finished reaches the booking: a change edits
// copies of the fields and stores them together with the recomputed net and
// VAT amounts, so the file (synced at every key wait) holds the booking as
// it was or as it is after the change, never a gross amount beside the net
// amount of another.
#pragma once

#include "app/folders/folder_state.h"
#include "books/amounts.h"

namespace tavo3 {

struct App;

// Command 1: appends one booking from the inputs and leaves it current.
void newEntry(App& app, FolderState& st, const FolderKind& kind);
// Command 2: edits the current booking's own fields in place.
void changeEntry(App& app, FolderState& st);

}  // namespace tavo3
