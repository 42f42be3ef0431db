SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead
FROM DataTBL 
WHERE FolderNo=:folderno 
AND IsRead=0
ORDER BY DataTime DESC