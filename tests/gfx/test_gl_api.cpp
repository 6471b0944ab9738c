// The GL table loads against a real context, and the recording fakes stand
// in for every entry.
#include <gtest/gtest.h>

#include "gl_test_support.h"

TEST(GLApi, LoadsEveryEntryAndClearsAFrame) {
    GLTestContext context(16, 16);
    ASSERT_TRUE(context.Ok()) << context.Error();
    zvgl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    zvgl.Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(context.Pixel(3, 3), 0xFF0000FFu);
}

TEST(GLApi, RecorderWritesCallsAndRestoresTheTable) {
    GLApi before = zvgl;
    {
        GLRecorder recorder;
        zvgl.Enable(GL_BLEND);
        GLuint ids[2];
        zvgl.GenTextures(2, ids);
        EXPECT_NE(ids[0], 0u);
        EXPECT_NE(ids[0], ids[1]);
        EXPECT_EQ(recorder.Calls()[0], "glEnable(3042)");
        EXPECT_EQ(recorder.Count("glGenTextures"), 1);
    }
    EXPECT_EQ(zvgl.Enable, before.Enable);
}
