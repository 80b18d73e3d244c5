/*
 * Writes the title, the rules and the start prompt to the cleared text screen, one line per
 * string, then holds there until a key is read.
 */
#include "screens/title_screen.h"

#include <string_view>

#include "platform/console.h"
#include "text/cp437_text.h"

namespace kk {
namespace {

constexpr std::string_view kEmpty;
// The leading spaces are part of the text and place it towards the middle of the line.
constexpr Cp437Literal kTitle{u8"                               KIPINÄKISA"};
constexpr Cp437Literal kCredit{u8"                         Tekijä: NAPPI PAINAJA"};
constexpr Cp437Literal kRules1{
    u8"Pelin idea on yksinkertainen: Kuvaruudulla on neljä valoa, jotka syttyvät"};
constexpr Cp437Literal kRules2{
    u8"sattuman varaisessa järjestyksessä koko ajan nopeammassa ja nopeammassa"};
constexpr Cp437Literal kRules3{
    u8"tahdissa. Valon syttyessä kuuluu samalla sitä vastaava ääni. Sinun pitää"};
constexpr Cp437Literal kRules4{
    u8"painaa valoa vastaavaa nappia aina valon syttyessä. Valon yksi syttyessä"};
constexpr Cp437Literal kRules5{
    u8"painat 1, valon kaksi syttyessä 2 jne. Jos painat väärää nappia tai kymmenen"};
constexpr Cp437Literal kRules6{
    u8"valoa on ehtinyt syttyä ennen napin painallusta, peli loppuu. Jokaisesta "};
// Plain ASCII, so it needs no Cp437Literal, unlike the lines with Finnish letters.
constexpr std::string_view kRules7 = "oikeasta painalluksesta saat yhden pisteen.";
constexpr Cp437Literal kStart{u8"Paina nappia päästäksesi peliin."};

}  // namespace

void TitleScreen() {
  ClearScreen();
  // The braced list needs a single element type, hence View() on each Cp437Literal beside the
  // plain views.
  for (std::string_view line : {kEmpty, kTitle.View(), kCredit.View(), kEmpty, kRules1.View(),
                                kRules2.View(), kRules3.View(), kRules4.View(), kRules5.View(),
                                kRules6.View(), kRules7, kEmpty, kStart.View()}) {
    WriteLine(line);
  }
  // The key's value is not used; reading it only ends the wait.
  ReadKey();
}

}  // namespace kk
