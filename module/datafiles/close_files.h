// The end of a session: every record file of the access modules closed, the post-file locks
// still held released.
#pragma once

// Closes the files of the post-file family, the account periods (whatever their count), the
// practice-database files, the fixed-asset files, the chart descriptions and the support-cost and
// basis-of-allocation files, and releases the post-file lock list.
void CloseRecordFiles();
