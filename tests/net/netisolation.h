#pragma once

// Whether the test process runs in namespaces of its own (network with its
// loopback up, System V IPC), so the fixed port and keys touch nothing else.
bool netIsolated();
