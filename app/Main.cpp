#include "app/BrivelRecorderApplication.h"

START_JUCE_APPLICATION (BrivelRecorderApplication)
