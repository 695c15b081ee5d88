/*
 * Holds the process-wide run settings, which start as insertion at the start.
 */
#include "bench/settings.hpp"

namespace palbench {

Operation operation = Operation::Insert;
Order insertOrder = Order::Start;
Order deleteOrder = Order::Start;

}  // namespace palbench
