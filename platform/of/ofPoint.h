// ofPoint.h: ofPoint is ofVec3f (see ofVectorMath.h).
#pragma once

#include "ofVectorMath.h"
