#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>

// A small desktop component with an OpenGL 3.2 core context of its own, and a way to run code
// on its render thread while the message loop keeps turning. Message thread.
class GlTestContext
{
public:
    GlTestContext()
    {
        component.setBounds (0, 0, 64, 64);
        component.addToDesktop (0);
        component.setVisible (true);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.attachTo (component);
    }

    ~GlTestContext() { context.detach(); }

    // Runs the job on the render thread; false when it did not run within the time-out.
    bool run (std::function<void()> job, int timeoutMs = 10000)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        context.executeOnGLThread ([job = std::move (job), done] (juce::OpenGLContext&)
        {
            job();
            *done = true;
        }, false);
        for (int waited = 0; ! *done && waited < timeoutMs; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return *done;
    }

    juce::Component component;
    juce::OpenGLContext context;
};
