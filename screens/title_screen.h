// The text-mode title screen with the rules.
#pragma once

namespace kk {

void TitleScreen();

}  // namespace kk
