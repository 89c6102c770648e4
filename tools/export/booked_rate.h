// The rate a booking was booked at, as its stored amounts show it. DAT.MEM
// holds only today's rates; a rate changed since would otherwise move an
// old booking to another rate on the way out.
#pragma once

#include <optional>

#include "book.h"

namespace tavo3::exporter {

// The rate its selector names today when the stored net and VAT are what
// the program computes at that rate; otherwise the German or system rate
// whose amounts they are. nullopt when the stored amounts fit no such rate.
std::optional<double> bookedRate(const Book& book, const StoredBooking& k);

}  // namespace tavo3::exporter
