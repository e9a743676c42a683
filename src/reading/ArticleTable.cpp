// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading/ArticleTable.h"

ArticleTable ArticleList;
