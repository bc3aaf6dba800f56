// The service entry point.
#include "service/service.h"

int main() { return zerafin::service::run(); }
