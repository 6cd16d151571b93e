/*
 * Keeps the registry that holds every coupling until the program ends.
 */
#include "ParaSync.h"

// A function-local static, built on first call, so couplings can be registered from any set-up
// without depending on static initialisation order.
std::vector<std::shared_ptr<ParaSync>>& ParaSync::registry() {
    static std::vector<std::shared_ptr<ParaSync>> couplings;
    return couplings;
}
