#include "editor/VantoSizeConstrainer.h"

VantoSizeConstrainer::~VantoSizeConstrainer()
{
    onResizeEnd = nullptr;
}

void VantoSizeConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                        const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                        bool isStretchingBottom, bool isStretchingRight)
{
    if (! dragging)
    {
        ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                 isStretchingBottom, isStretchingRight);
        return;
    }

    // The base's own aspect stays 0 outside this call, so host-driven sizes
    // only meet the limits.
    setFixedAspectRatio (dragAspect > 0.0 ? dragAspect : 0.0);
    ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                             isStretchingBottom, isStretchingRight);
    setFixedAspectRatio (0.0);
}

void VantoSizeConstrainer::resizeStart()
{
    dragging = true;
}

void VantoSizeConstrainer::resizeEnd()
{
    dragging = false;

    if (onResizeEnd != nullptr)
        onResizeEnd();
}
