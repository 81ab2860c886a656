// OGLPomu: a console menu of four scenes, each simulated by the engine and shown in an OpenGL window.
#include "OGLPomuScenes.h"

#include "qe.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    // Mesa's software renderer allocates buffers of a frame's size anew every frame: from fresh pages (mapped, then
    // zeroed by the kernel, and given back at the free) they cost more than the frame's drawing, so large blocks
    // come from the heap and the heap keeps what it was given back.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The physics step uses the machine's cores.
    QE_SetWorkerThreads(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    const int choice = AskSceneChoice(stdin, stdout);
    return choice != 0 ? RunScene(choice, argc, argv) : 0;
}
