/*
 * Builds the parameter tree named "Quil": each parameter gets its label, default and range, and
 * the two flips sit in the top group while most others go into one of five named subgroups. The
 * subgroups are added to the top group last.
 */
#include "Filters.h"

Filters::Filters() {
    group.setName("Quil");
    backgroundGroup.setName("Background");
    smoothGroup.setName("Smooth");
    highpassGroup.setName("Highpass");
    amplifyGroup.setName("Amplify");
    outputGroup.setName("Output");

    group.add(flipVertical.set("Flip Vertical (v)", false));
    group.add(flipHorizontal.set("Flip Horizontal (h)", false));
    backgroundGroup.add(subtractBackground.set("Subtract BG (b)", false));
    backgroundGroup.add(dynamicSubtract.set("Dynamic Subtract", false));
    backgroundGroup.add(subtractSpeed.set("Subtract Speed", 1.0f, 1.0f, 2000.0f));
    // Given an empty name and added to no group, so the "Quil" tree never lists it.
    slowLearn.set("", false);
    smoothGroup.add(smoothEnable.set("Enable", true));
    smoothGroup.add(smooth.set("Smooth", 4, 0, 15));
    highpassGroup.add(highpassEnable.set("Enable", true));
    highpassGroup.add(highpassBlur.set("Blur", 10, 0, 200));
    highpassGroup.add(highpassNoise.set("Noise", 3, 0, 30));
    amplifyGroup.add(amplifyEnable.set("Enable", true));
    amplifyGroup.add(amplify.set("Amplify", 300, 0, 300));
    outputGroup.add(inverse.set("Inverse (i)", false));
    outputGroup.add(dynamicThreshold.set("Dynamic Threshold", false));
    outputGroup.add(dynamicThresholdSize.set("Dynamic Threshold Size", 7, 0, 20));
    outputGroup.add(imageThreshold.set("Image Threshold", 20, 0, 255));

    // Added after the two flip parameters, so the subgroups follow them, in this order, within
    // group.
    group.add(backgroundGroup);
    group.add(smoothGroup);
    group.add(highpassGroup);
    group.add(amplifyGroup);
    group.add(outputGroup);
}
