// The one SharedState record of the run.
#include "state/shared_state.h"

SharedStateRecord SharedState;
