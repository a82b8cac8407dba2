// Compiled only for the precompiled header of the test programs (project_test_headers).
