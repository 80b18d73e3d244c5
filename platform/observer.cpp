/*
 * Points reports at one unowned observer, which must outlive its use.
 */
#include "platform/observer.h"

namespace kk {
namespace {

Observer nobody;
Observer* active = &nobody;

}  // namespace

void SetObserver(Observer& observer) { active = &observer; }

Observer& ActiveObserver() { return *active; }

}  // namespace kk
