// The result screen: the final score and the message of its band.
#pragma once

namespace kk {

void ShowResult();

}  // namespace kk
