// A booking on disk is always consistent. The table syncs before every key
// wait, so whatever the file holds at a key wait is what an interruption
// there (kill -9, the terminal closing) would leave. At every key wait of a
// change and of a new entry the bookings in EA.DBF must satisfy
// BRUTTO = NETTO + BMWST with NETTO computed from BRUTTO at the rate of
// MWST, and the booking being entered must be as it was or as it ends.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>

#include "app/folders/booking_fixture.h"
#include "base/number.h"
#include "support/story_helpers.h"

namespace tavo3::test {
namespace {

long long cents(const std::string& field) {
  return std::llround(parseNumber(field) * 100);
}

class ConsistentOnDisk : public BookingFixture {
 protected:
  using State = std::tuple<std::string, std::string, std::string, std::string, std::string>;

  // Reads EA.DBF as the file holds it at each key wait, checks every
  // booking in it and collects the states record `watched` went through.
  void watch(std::size_t watched) {
    term.onKeyWait([this, watched] {
      ++waits;
      const DbfImage img = readDbf(dir.path() / "EA.DBF");
      ASSERT_EQ(img.records.size(), img.count) << "at key wait " << waits;
      for (std::size_t i = 0; i < img.records.size(); ++i) {
        const BookingRecord b = img.booking(i);
        SCOPED_TRACE("key wait " + std::to_string(waits) + ", record " + std::to_string(i + 1));
        EXPECT_EQ(cents(b.brutto), cents(b.netto) + cents(b.bmwst));
        const int selector = static_cast<int>(parseNumber(b.mwst));
        ASSERT_GE(selector, 1);
        ASSERT_LE(selector, 3);
        const double rate = sys.rate(selector)->value();
        EXPECT_EQ(cents(b.netto), std::llround(parseNumber(b.brutto) * 100 / (1 + rate / 100)));
        if (i == watched) states.insert({b.datum, b.brutto, b.netto, b.bmwst, b.mwst});
      }
    });
  }

  int waits = 0;
  std::set<State> states;
};

const auto kOld = std::make_tuple(std::string("19910301"), amountField("100.00"),
                                  amountField("93.46"), amountField("6.54"), std::string("1"));

TEST_F(ConsistentOnDisk, ChangeKeyByKey) {
  seed("19910301", 1, "ALT", 100, 93.46, 6.54, 1);
  seed("19910302", 1, "ANDERE", 10, 9.35, 0.65, 1);
  table.sync();
  watch(0);
  // The first booking: a new date that moves it, a new text, 250.00 and a
  // refused selector 5 before selector 2.
  source().keys("-").keys("V").keys("050391").enter().keys("neu").enter();
  keys("250").enter().keys("5").enter().keys("2").enter().leave();
  runEIN();
  EXPECT_GT(waits, 20);
  const auto now = std::make_tuple(std::string("19910305"), amountField("250.00"),
                                   amountField("219.30"), amountField("30.70"), std::string("2"));
  EXPECT_EQ(states, (std::set<State>{kOld, now}));
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(std::tie(rows[0].datum, rows[0].brutto, rows[0].netto, rows[0].bmwst, rows[0].mwst),
            now);
}

TEST_F(ConsistentOnDisk, NewEntryKeyByKeyInBothFolders) {
  for (const bool expense : {false, true}) {
    SCOPED_TRACE(expense ? "expense" : "income");
    states.clear();
    waits = 0;
    seed("19910301", 1, "ALT", 100, 93.46, 6.54, 1);
    table.sync();
    watch(1);
    source()
        .newBooking("050391",
                    expense ? "S"
                              "miete\r"
                            : "",
                    "250", "3")
        .leave();
    expense ? runAUS() : runEIN();
    EXPECT_GT(waits, 10);
    // The new booking is in the file only once it is whole.
    const std::string sign = expense ? "-" : "";
    EXPECT_EQ(states,
              (std::set<State>{{"19910305", amountField(sign + "250.00"),
                                amountField(sign + "208.33"), amountField(sign + "41.67"), "3"}}));
    ASSERT_EQ(stored().size(), 2u);
    std::filesystem::remove(dir.path() / "EA.DBF");
    std::filesystem::remove(dir.path() / "EADAT.NTX");
    reopen();
  }
}

}  // namespace
}  // namespace tavo3::test
