#pragma once
// Puts the process-wide run settings back, when it goes out of scope, as they
// were when it was made: for tests that set them.

#include "bench/settings.hpp"

namespace palbench::support {

class SettingsGuard {
public:
    SettingsGuard() = default;
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;
    ~SettingsGuard() {
        operation = savedOperation;
        insertOrder = savedInsertOrder;
        deleteOrder = savedDeleteOrder;
    }

private:
    Operation savedOperation = operation;
    Order savedInsertOrder = insertOrder;
    Order savedDeleteOrder = deleteOrder;
};

}  // namespace palbench::support
