// ofMain.h: every header of the framework, for code that wants them all.
#pragma once

// core
#include "ofColor.h"
#include "ofConstants.h"
#include "ofEvent.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofMath.h"
#include "ofParameter.h"
#include "ofPoint.h"
#include "ofRectangle.h"
#include "ofUtils.h"
#include "ofVec2f.h"
#include "ofVec3f.h"
#include "ofVec4f.h"
#include "ofVectorMath.h"
#include "ofXml.h"

// gl
#include "ofFbo.h"
#include "ofGLProgrammableRenderer.h"
#include "ofGLUtils.h"
#include "ofGraphics.h"
#include "ofMatrix4x4.h"
#include "ofMesh.h"
#include "ofPixels.h"
#include "ofShader.h"
#include "ofTexture.h"

// app
#include "ofAppBaseWindow.h"
#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofBaseTypes.h"
#include "ofEvents.h"
#include "ofVideoPlayer.h"
