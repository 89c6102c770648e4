// The booking-type chooser. It owns only its bar position and the saved
// screen; the text it produces goes straight into the caller's newText.
#include "app/folders/chooser.h"

#include <array>
#include <string_view>

#include "app/context/app.h"
#include "base/cp437.h"
#include "ui/terminal/console.h"
#include "ui/terminal/form.h"
#include "ui/terminal/menu.h"
#include "ui/terminal/screen.h"
#include "ui/widgets/frames.h"

namespace tavo3 {

namespace {

// Offers a short menu of booking types that depends on the direction and on whether the source
// lies above 3, and turns the selection into a booking text. The matching row of kCases supplies
// the prompts, and the chosen position indexes back into those same prompts to get an Effect. That
// effect either writes a fixed word or goes through askText, where the user types. With no
// matching case or no valid choice the caller's text stays as it was.
enum class Effect { None, CashSale, InvoiceNumber, OtherText, Internal };

struct ChoicePrompt {
  int row;
  std::string_view text;
  Effect effect;
};

struct ChooserCase {
  int direction;
  bool account;  // source greater than 3
  // Slots past count are value-initialised (row 0, Effect::None). An expense case fills two of the
  // three, so readers must stop at count.
  std::array<ChoicePrompt, 3> prompts;
  int count;
};

// The four cases, tested in this order; prompts in menu order.
constexpr std::array<ChooserCase, 4> kCases{{
    {1,
     false,
     {{{10, "  BARVERKAUF  ", Effect::CashSale},
       {11, "   SONSTIGES  ", Effect::OtherText},
       {12, "      INTERN  ", Effect::Internal}}},
     3},
    {1,
     true,
     {{{10, "RNG.-EINGANG  ", Effect::InvoiceNumber},
       {11, "   SONSTIGES  ", Effect::OtherText},
       {12, "      INTERN  ", Effect::Internal}}},
     3},
    {2,
     false,
     {{{11, "   SONSTIGES  ", Effect::OtherText}, {12, "      INTERN  ", Effect::Internal}}},
     2},
    {2,
     true,
     {{{11, "   SONSTIGES  ", Effect::OtherText}, {12, "      INTERN  ", Effect::Internal}}},
     2},
}};

// Location numbers in error lines (procedure SCHNURK).
constexpr int kChoiceLine = 1, kTextLine = 2;

constexpr int kTextWidth = 20;
constexpr int kTypedWidth = 19;  // the 20th character stays blank

// Cuts as well as fills: "INTERN" gains 14 blanks at width 20, while a text of 25 characters would
// lose its last 5.
std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// Asks for a text into the first 19 characters of newText.
void askText(Console& con, std::string_view label, std::string& text) {
  con.say(14, 41, cp437::lit(label));
  std::string typed = padded(text, kTypedWidth);
  Form form(con.keys(), con.screen());
  form.text(15, 41, typed, std::string(kTypedWidth, '!'));
  con.where().line = kTextLine;
  form.edit();
  // Brought to 19 characters first, so that anything longer is cut before the blank at position 20
  // is added.
  text = padded(padded(typed, kTypedWidth), kTextWidth);
}

}  // namespace

void chooseBookingType(App& app, int source, int direction, std::string& text) {
  Console& con = app.con;
  ProcScope scope(con, "SCHNURK");
  int choice = 1;
  const ScreenImage savedScreen = con.screen().save();
  drawBox(con, 7, 40, 16, 68, BoxFill::Blank, BoxFrame::Single);
  con.say(8, 41, cp437::lit("Wählen Sie die Buchungsart:"));

  const ChooserCase* found = nullptr;
  for (const ChooserCase& c : kCases) {
    if (c.direction == direction && c.account == (source > 3)) {
      found = &c;
      break;
    }
  }
  if (found) {
    Menu menu(con.keys(), con.screen());
    menu.wrap();
    for (int i = 0; i < found->count; ++i) {
      const ChoicePrompt& p = found->prompts[i];
      menu.prompt(p.row, 47, p.text);
    }
    con.where().line = kChoiceLine;
    menu.run(choice);
    // choice counts prompts, not screen rows: for an expense, 2 is the prompt on row 12 and gives
    // prompts[1], Internal. A value outside 1..count means nothing was selected.
    const Effect effect =
        choice >= 1 && choice <= found->count ? found->prompts[choice - 1].effect : Effect::None;
    switch (effect) {
      case Effect::CashSale:
        text = padded("BARVERKAUF", kTextWidth);
        break;
      case Effect::Internal:
        text = padded("INTERN", kTextWidth);
        break;
      case Effect::InvoiceNumber:
        askText(con, "Rechnungsnummer eingeben:", text);
        break;
      case Effect::OtherText:
        askText(con, "Text eingeben:", text);
        break;
      case Effect::None:
        break;
    }
  }
  con.screen().restore(savedScreen);
}

}  // namespace tavo3
