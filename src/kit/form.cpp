// One-field entry forms.
#include "kit/kit.h"
#include "kit/kit_internal.h"

void kit_forms_reset() {}
