/*
 * Defines the one article table shared by the browser, the viewer and the editing commands.
 */
#include "reading/ArticleTable.h"

ArticleTable ArticleList;
