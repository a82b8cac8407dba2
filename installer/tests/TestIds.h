// Resource ids of the skin tests' own templates and images.
#pragma once

#define IDB_TEST_BACKGROUND 900

#define IDD_TEST_POPUP 200
#define IDD_TEST_HOST 201
#define IDD_PAGE_SONG 210
#define IDD_PAGE_NO_FONT 211
#define IDD_PAGE_EXTENDED 212

#define IDC_TEST_BUTTON 1001
#define IDC_TEST_EMPTY_BUTTON 1002
#define IDC_TEST_OTHER_BUTTON 1003
#define IDC_TEST_PROGRESS 1004

#define IDC_PAGE_EDIT 2101
#define IDC_PAGE_LIST 2102
#define IDC_PAGE_COMBO 2103
#define IDC_PAGE_LABEL 2104
#define IDC_PAGE_BUTTON 2105
