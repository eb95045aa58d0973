#pragma once

// The dispatch toolbox in one include: serial queues, semaphores, one-time initialisation and
// main-thread timers. The main queue itself lives in main_queue.h.
#include "platform/main_queue.h"
#include "platform/once.h"
#include "platform/semaphore.h"
#include "platform/serial_queue.h"
#include "platform/timer_scheduler.h"
