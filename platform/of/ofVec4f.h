// ofVec4f.h: see ofVectorMath.h, which holds all three vector sizes.
#pragma once

#include "ofVectorMath.h"
