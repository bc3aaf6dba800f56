// Placeholder handlers for routes whose features are still being built. Each feature
// deletes its own block below when its real handler lands.
#include "common/http.h"
#include "service/routes.h"
