// The idle thread's dispatch: a pass that does nothing, so that submitting it keeps the queue
// busy without touching any resource.

[numthreads(1, 1, 1)]
void CSMain() {}
